#include "convert/convert.h"
namespace convert {
Bytes convertOmf(const Bytes&) { refuse("OMF input not done yet"); }
}

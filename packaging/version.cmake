# The kit's version, one place for the programs' --version and the package.
set(HLM_KIT_VERSION 1.0.0)

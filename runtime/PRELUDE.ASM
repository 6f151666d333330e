; The start-up object of a loadable module written in C.
;
;   int  _Prelude(int argc, char **argv)  start procedure: calls the module's
;                                         main(argc, argv) and returns its
;                                         value (0: the module loaded)
;   void _Stop(void)                      exit procedure: calls the functions
;                                         registered with atexit, the last
;                                         registered first
;   int  atexit(void (*fn)(void))         registers fn (room for 32);
;                                         0, or -1 when the table is full
;
; All three are cdecl. The loader calls _Prelude and _Stop with a 16-byte
; aligned stack; every call made here keeps that alignment, whatever the
; caller gave, so compiled C code may rely on it.
;
; Built with nasm -f obj, then converted to the 386 object form the linker
; reads.

        bits 32

ATEXIT_SLOTS    equ 32

        segment _TEXT public align=16 use32 class=CODE
        global _Prelude, _Stop, atexit
        extern main

_Prelude:
        push ebp
        mov ebp, esp
        and esp, -16
        sub esp, 16
        mov dword [atexitCount], 0      ; a module started again starts clean
        mov eax, [ebp + 8]              ; argc
        mov [esp], eax
        mov eax, [ebp + 12]             ; argv
        mov [esp + 4], eax
        call main
        leave
        ret

_Stop:
        push ebp
        mov ebp, esp
        and esp, -16
.next:
        mov eax, [atexitCount]
        test eax, eax
        jz .done
        dec eax
        mov [atexitCount], eax          ; taken off the table before the call:
        call [atexitTable + eax * 4]    ; a function it registers runs next
        jmp .next
.done:
        leave
        ret

atexit:
        mov ecx, [atexitCount]
        cmp ecx, ATEXIT_SLOTS
        jae .full
        mov edx, [esp + 4]
        mov [atexitTable + ecx * 4], edx
        inc ecx
        mov [atexitCount], ecx
        xor eax, eax
        ret
.full:
        mov eax, -1
        ret

        segment _DATA public align=4 use32 class=DATA
atexitCount:
        dd 0

        segment _BSS public align=4 use32 class=DATA
atexitTable:
        resd ATEXIT_SLOTS

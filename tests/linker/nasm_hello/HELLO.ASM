; A module written for nasm: its start procedure prints a greeting through a
; function another module exports, and its exit procedure does nothing.
; Assembled with nasm -f obj and turned into the 386 record forms; HELLO.OBJ
; beside it is that object, linked by the linker's real-input test, and the
; converter's tests check that omfconv makes the same module of it.

        bits 32

        segment _TEXT public align=16 use32 class=CODE
        global _Prelude, _Stop
        extern OutputToScreen, ScreenHandle

_Prelude:
        push dword greeting             ; address of the text: a relocation item
        push dword [ScreenHandle]       ; an imported variable: an absolute import fix-up
        call OutputToScreen             ; an imported function: a relative import fix-up
        add esp, 8
        xor eax, eax
        ret
_Stop:
        ret

        segment _DATA public align=4 use32 class=DATA
        global greeting, greetingPointer
greeting:
        db "Hello, world", 13, 10, 0
        align 4
greetingPointer:
        dd greeting                     ; a pointer inside the data image: a relocation item

        group DGROUP _DATA

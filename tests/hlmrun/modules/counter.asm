; A module written in nasm, linked with PRELUDE.OBJ: main prints through an
; imported printf (a self-relative import fix-up), adds to the host's
; HostCounter (a segment-relative import fix-up in code) and registers an
; exit function with atexit. The text pointer in its data is a relocation in
; the data image; the addresses of its own data and code in its instructions
; are relocations in the code image. The exit function prints HostCounter,
; read through the same import.

        bits 32

        segment CODE32 public align=16 use32 class=CODE
        global main, twice
        extern printf, puts, atexit, HostCounter

main:
        push ebp
        mov ebp, esp
        and esp, -16
        sub esp, 16
        mov eax, [formatPointer]        ; a pointer in data to data
        mov [esp], eax
        mov eax, [counter]
        mov [esp + 4], eax
        call printf
        mov eax, [counter]
        add [HostCounter], eax          ; imported data, written
        mov dword [esp], goodbye        ; the address of code in code
        call atexit
        mov eax, [ebp + 8]              ; argc: 1 runs, anything else refuses
        dec eax
        leave
        ret

goodbye:
        push ebp
        mov ebp, esp
        and esp, -16
        sub esp, 16
        mov dword [esp], farewell       ; the address of data in code
        mov eax, [HostCounter]
        mov [esp + 4], eax
        call printf
        leave
        ret

twice:
        mov eax, [counter]
        add eax, eax
        ret

        segment DATA32 public align=4 use32 class=DATA
        global counter
format:
        db "nasm module: counter %d", 10, 0
farewell:
        db "nasm module: goodbye, HostCounter %d", 10, 0
        align 4
formatPointer:
        dd format
counter:
        dd 21

        segment BSS32 public align=16 use32 class=DATA
scratch:
        resd 64

; A module with one exported function per kind of fault, for hlmrun's fault
; reports. main prints a line through the core library's buffered printf,
; so a report that comes first would show the module's output was lost.

        bits 32

        segment _TEXT public align=16 use32 class=CODE
        global main, null_write, bad_instruction, recurse, host_fault, run_data, breakpoint, bad_free, call_null
        extern printf, strlen, free

main:
        push ebp
        mov ebp, esp
        and esp, -16
        sub esp, 16
        mov dword [esp], started
        call printf
        xor eax, eax
        leave
        ret

        align 16
null_write:
        nop
        nop
        mov dword [0], 1
        ret

        align 16
bad_instruction:
        ud2

        align 16
recurse:
        push ebp
        mov ebp, esp
        sub esp, 64
        call recurse
        leave
        ret

        align 16
host_fault:
        push ebp
        mov ebp, esp
        and esp, -16
        sub esp, 16
        mov dword [esp], 0
        call strlen
        leave
        ret

        align 16
breakpoint:
        nop
        int3
        ret

        align 16
bad_free:                               ; the host library aborts on it
        push ebp
        mov ebp, esp
        and esp, -16
        sub esp, 16
        mov dword [esp], not_code + 8   ; not a block malloc gave
        call free
        leave
        ret

        align 16
call_null:                              ; a call through a null function pointer
        xor eax, eax
        call eax
        ret

        align 16
run_data:
        mov eax, not_code
        add eax, 4
        jmp eax

        segment _DATA public align=16 use32 class=DATA
        global not_code
started:
        db "faults: started", 10, 0
        align 16
not_code:
        dd 0, 0, 0, 0

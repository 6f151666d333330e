; CALC's part in nasm: calc_gcd, Euclid's algorithm on the absolute values,
; and calc_banner, which writes a line through the core library's puts.
; Both are cdecl and keep the stack's 16-byte alignment for the calls they
; make. Assemble with: nasm -f obj CALCASM.ASM, then omfconv.

        bits 32

        segment _TEXT public align=16 use32 class=CODE
        global calc_gcd, calc_banner
        extern puts

calc_gcd:
        mov eax, [esp + 4]
        mov ecx, [esp + 8]
        cdq                             ; eax = |a|
        xor eax, edx
        sub eax, edx
        mov edx, ecx                    ; ecx = |b|
        sar edx, 31
        xor ecx, edx
        sub ecx, edx
.next:
        test ecx, ecx
        jz .done
        xor edx, edx
        div ecx
        mov eax, ecx
        mov ecx, edx
        jmp .next
.done:
        ret

calc_banner:
        push ebp
        mov ebp, esp
        and esp, -16
        sub esp, 16
        mov eax, [ebp + 8]
        mov [esp], eax
        call puts
        leave
        ret

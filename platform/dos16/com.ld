/* A flat .COM image: DOS loads it at offset 100h of one segment that the code, the data, the
   stack and the heap share. The start-up code checks that the segment is whole. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_SIZE = 20000;

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.startup))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  __image_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
    /* The stack follows in the same section: nothing of the image is loaded there. */
    __stack_bottom = .;
    . += STACK_SIZE;
    __stack_top = .;
  }
  __heap_start = .;
  /* The heap ends below the segment's last paragraph. */
  __heap_end = 0xFFF0;
  ASSERT(__heap_start < __heap_end, "the program, its data and its stack exceed one segment")
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gnu*) }
}

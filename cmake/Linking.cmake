# Link options of our own shared objects that make a host program start faster:
#   --as-needed  records a library as needed only when the object uses a symbol of it, so a
#                dependency that stops being used stops being loaded into every host process;
#   -O1          lets the linker build shorter hash chains for the dynamic symbol table.
function(veskapi_lean_linking target)
  target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,-O1)
endfunction()

# VESKAPI_LINKER=lld links every target with that linker instead of the compiler's default. The
# test command uses lld: it links the large test programs several times faster than ld.bfd.
set(VESKAPI_LINKER "" CACHE STRING "Linker to use instead of the compiler's default, e.g. lld")
if(VESKAPI_LINKER)
  add_link_options(-fuse-ld=${VESKAPI_LINKER})
endif()

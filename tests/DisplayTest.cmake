# ef_add_display_test(<name> SOURCES ... LIBS ...): ef_add_test for programs that need the X server
# to themselves (see tests/CMakeLists.txt).
function(ef_add_display_test name)
  ef_add_test(${name} ${ARGN} DISPLAY)
endfunction()

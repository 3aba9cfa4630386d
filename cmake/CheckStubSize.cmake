# Fails the build when the stub is 65,536 bytes or more (the package offset
# in the DOS header is 16 bits) and copies it to OUT. Prints the size unless QUIET.
file(SIZE "${IN}" size)
if(NOT QUIET OR size GREATER_EQUAL 65536)
    message("stub.exe: ${size} bytes (limit 65536)")
endif()
if(size GREATER_EQUAL 65536)
    message(FATAL_ERROR "stub.exe is ${size} bytes: the package offset is 16 bits, the stub must stay below 65536")
endif()
if(OUT)
    file(COPY_FILE "${IN}" "${OUT}" ONLY_IF_DIFFERENT)
endif()

# Prints the stub's size and fails the build at 65,536 bytes or more.
file(SIZE "${IN}" size)
message("stub.exe: ${size} bytes (limit 65536)")
if(size GREATER_EQUAL 65536)
    message(FATAL_ERROR "stub.exe is ${size} bytes: the package offset is 16 bits, the stub must stay below 65536")
endif()
if(OUT)
    file(COPY_FILE "${IN}" "${OUT}" ONLY_IF_DIFFERENT)
endif()

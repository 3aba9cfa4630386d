# Cross build: the stub, the example product and the Win32 test programs.
if(NOT MARLIN_STUB_OUT)
    get_filename_component(MARLIN_STUB_OUT ${CMAKE_BINARY_DIR}/../stub.exe ABSOLUTE)
endif()

add_compile_definitions(WIN32_LEAN_AND_MEAN)

# Win32 code shared by the stub and the Win32 tests (everything but the entry).
set(PLATFORM_SOURCES
    ${CMAKE_SOURCE_DIR}/support/runtime_win32.cpp
    ${CMAKE_SOURCE_DIR}/startup/package_win32.cpp
    ${CMAKE_SOURCE_DIR}/startup/unattended_win32.cpp
    ${CMAKE_SOURCE_DIR}/support/registry_win32.cpp
    ${CMAKE_SOURCE_DIR}/support/shell_binding_win32.cpp
    ${CMAKE_SOURCE_DIR}/support/folders_win32.cpp
    ${CMAKE_SOURCE_DIR}/startup/languages_win32.cpp
    ${CMAKE_SOURCE_DIR}/support/system_library_win32.cpp
    ${CMAKE_SOURCE_DIR}/startup/startup_steps_win32.cpp
    ${CMAKE_SOURCE_DIR}/startup/life_cycle_win32.cpp
    ${CMAKE_SOURCE_DIR}/startup/handover_win32.cpp
    ${CMAKE_SOURCE_DIR}/ui/dialog_helpers_win32.cpp
    ${CMAKE_SOURCE_DIR}/ui/wizard_frame_win32.cpp
    ${CMAKE_SOURCE_DIR}/ui/wizard_pages_win32.cpp
    ${CMAKE_SOURCE_DIR}/ui/background_win32.cpp
    ${CMAKE_SOURCE_DIR}/ui/leftover_tree_win32.cpp
    ${CMAKE_SOURCE_DIR}/engine/install_engine_win32.cpp
    ${CMAKE_SOURCE_DIR}/engine/folder_chain_win32.cpp
    ${CMAKE_SOURCE_DIR}/engine/file_step_win32.cpp
    ${CMAKE_SOURCE_DIR}/engine/install_thread_win32.cpp
    ${CMAKE_SOURCE_DIR}/engine/uninstaller_copy_win32.cpp
    ${CMAKE_SOURCE_DIR}/engine/log_seal_win32.cpp
    ${CMAKE_SOURCE_DIR}/engine/shared_count_win32.cpp
    ${CMAKE_SOURCE_DIR}/engine/replace_on_restart_win32.cpp
    ${CMAKE_SOURCE_DIR}/engine/registry_phase_win32.cpp
    ${CMAKE_SOURCE_DIR}/engine/associations_win32.cpp
    ${CMAKE_SOURCE_DIR}/engine/ini_phase_win32.cpp
    ${CMAKE_SOURCE_DIR}/engine/shortcuts_win32.cpp
    ${CMAKE_SOURCE_DIR}/engine/shell_link_win32.cpp
    ${CMAKE_SOURCE_DIR}/engine/launch_win32.cpp
    ${CMAKE_SOURCE_DIR}/engine/restart_replace_win32.cpp
    ${CMAKE_SOURCE_DIR}/uninstall/uninstaller_win32.cpp
    ${CMAKE_SOURCE_DIR}/uninstall/uninstaller_dialog_win32.cpp
    ${CMAKE_SOURCE_DIR}/uninstall/uninstall_thread_win32.cpp
    ${CMAKE_SOURCE_DIR}/uninstall/self_deletion_win32.cpp
    ${CMAKE_SOURCE_DIR}/uninstall/run_uninstaller_win32.cpp
    ${CMAKE_SOURCE_DIR}/uninstall/unattended_removal_win32.cpp
)

# --- the stub: no C run-time start-up, only system DLLs, built for size ---
# Two parts: the boot part (zlib's inflate, the block functions and the code
# that unpacks the rest) is compiled without link-time optimisation and linked
# first, at the start of .text; everything else is linked with LTO after it,
# from the next page on, and then stored deflated by scripts/pack-stub.py
# (see startup/boot_win32.cpp).
set(STUB_SOURCES
    ${CORE_SOURCES}
    ${PLATFORM_SOURCES}
    ${CMAKE_SOURCE_DIR}/startup/entry.cpp
    ${CMAKE_SOURCE_DIR}/resources/stub.rc
)
# The resource script pulls in these; the icons are not seen by the #include scan.
file(GLOB STUB_RESOURCE_INPUTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.rc
    ${CMAKE_SOURCE_DIR}/resources/*.h ${CMAKE_SOURCE_DIR}/resources/*.ico)
set_source_files_properties(${CMAKE_SOURCE_DIR}/resources/stub.rc PROPERTIES
    OBJECT_DEPENDS "${STUB_RESOURCE_INPUTS}")
# Extra flags for size experiments, e.g. -DMARLIN_EXTRA_STUB_FLAGS="-fno-ipa-cp".
separate_arguments(MARLIN_EXTRA_STUB_FLAGS)
set(STUB_BASE_FLAGS -Os -fno-exceptions -fno-asynchronous-unwind-tables
    -fno-stack-protector -fno-builtin -ffreestanding -mpreferred-stack-boundary=2
    -fomit-frame-pointer -fno-ident -Wall
    $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti -fno-threadsafe-statics>)
set(STUB_FLAGS ${STUB_BASE_FLAGS} -flto -ffunction-sections -fdata-sections
    ${MARLIN_EXTRA_STUB_FLAGS})
# BUILDFIXED: zlib builds its fixed Huffman tables at first use instead of
# carrying them (2 KB less). Not safe for two threads inflating at once; here
# only one thread ever inflates at a time (the code at start, the script, then files).
set(STUB_DEFINITIONS Z_SOLO NO_GZIP WIN32_LEAN_AND_MEAN BUILDFIXED)

# boot_end_win32.cpp must stay last: it ends the boot part at a page boundary.
# The command-line switches are read in the boot part too: a damaged installer
# run without a person must end without a message box.
set(STUB_BOOT_SOURCES ${ZLIB_INFLATE_SOURCES}
    ${CMAKE_SOURCE_DIR}/support/freestanding.cpp ${CMAKE_SOURCE_DIR}/startup/boot_win32.cpp
    ${CMAKE_SOURCE_DIR}/startup/switches.cpp ${CMAKE_SOURCE_DIR}/startup/boot_end_win32.cpp)
add_library(stub_boot_objects OBJECT ${STUB_BOOT_SOURCES})
target_include_directories(stub_boot_objects PRIVATE ${CMAKE_SOURCE_DIR} ${ZLIB_DIR})
target_compile_definitions(stub_boot_objects PRIVATE ${STUB_DEFINITIONS})
# Function sections, so that the unused parts of zlib are still dropped; no data
# sections, which would put zlib's zeroed tables in the file instead of in .bss.
target_compile_options(stub_boot_objects PRIVATE ${STUB_BASE_FLAGS} -ffunction-sections)
set(STUB_BOOT_OBJECTS)
foreach(source ${STUB_BOOT_SOURCES})
    get_filename_component(name ${source} NAME)
    list(APPEND STUB_BOOT_OBJECTS ${CMAKE_BINARY_DIR}/boot/${name}.obj)
endforeach()
add_custom_command(OUTPUT ${STUB_BOOT_OBJECTS}
    COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/boot-objects.py ${CMAKE_OBJDUMP}
            ${CMAKE_OBJCOPY} ${CMAKE_BINARY_DIR}/boot $<TARGET_OBJECTS:stub_boot_objects>
    DEPENDS stub_boot_objects $<TARGET_OBJECTS:stub_boot_objects>
            ${CMAKE_SOURCE_DIR}/scripts/boot-objects.py
    COMMAND_EXPAND_LISTS VERBATIM)
add_custom_target(stub_boot DEPENDS ${STUB_BOOT_OBJECTS})

add_executable(stub WIN32 ${STUB_SOURCES})
# The boot objects go on the link line ahead of the program's own objects
# (which CMake passes in an archive): the linker lays out .text in that order.
target_link_options(stub PRIVATE ${STUB_BOOT_OBJECTS})
add_dependencies(stub stub_boot)
target_include_directories(stub PRIVATE ${CMAKE_SOURCE_DIR} ${ZLIB_DIR})
target_compile_definitions(stub PRIVATE ${STUB_DEFINITIONS})
target_compile_options(stub PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:${STUB_FLAGS}>)
target_link_options(stub PRIVATE -Os -flto -nostartfiles -nostdlib -Wl,--gc-sections
    -Wl,-e,_Boot@0 -Wl,--enable-stdcall-fixup
    # Loaded at a random address like any program (ASLR): the packer keeps the
    # relocations of what it leaves as it is and hands the boot part those of
    # what it packs.
    -Wl,--enable-reloc-section -Wl,--dynamicbase -Wl,--nxcompat)
# Static imports only of libraries the system always takes from its own
# folder; COMCTL32, VERSION and the rich edit library are loaded at run time
# by full path (support/system_library.h), so a planted copy is never used.
set(STUB_LIBRARIES kernel32 user32 gdi32 advapi32 shell32 ole32 gcc)
target_link_libraries(stub PRIVATE ${STUB_LIBRARIES})
set_target_properties(stub PROPERTIES LINK_DEPENDS "${CMAKE_SOURCE_DIR}/scripts/pack-stub.py;${STUB_BOOT_OBJECTS}")
# The linked program is kept with its symbols as stub_linked.exe (for
# `make stub-report`); the stub itself is packed in place. The package offset
# is 16 bits: the packer fails the build at 64 KiB and removes the stub.
add_custom_command(TARGET stub POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:stub> ${CMAKE_BINARY_DIR}/stub_linked.exe
    COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/pack-stub.py ${CMAKE_BINARY_DIR}/stub_linked.exe
            $<TARGET_FILE:stub>
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:stub> ${MARLIN_STUB_OUT}
    VERBATIM)

# --- the same code with the normal run-time, for the Win32 tests ---
add_library(marlincore_win32 STATIC ${CORE_SOURCES} ${CMAKE_SOURCE_DIR}/startup/switches.cpp
    ${ZLIB_INFLATE_SOURCES})
target_include_directories(marlincore_win32 PUBLIC ${CMAKE_SOURCE_DIR} ${ZLIB_DIR})
target_compile_definitions(marlincore_win32 PUBLIC Z_SOLO NO_GZIP BUILDFIXED)
add_library(marlinwin32 STATIC ${PLATFORM_SOURCES})
target_link_libraries(marlinwin32 PUBLIC marlincore_win32)

add_subdirectory(examples/hello)
add_subdirectory(tests/win32)
add_subdirectory(tests/ui)
add_subdirectory(tests/e2e)
add_subdirectory(bench/install)
add_subdirectory(bench/boot)
add_subdirectory(bench/peer)

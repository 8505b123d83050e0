# The Windows host's sources and resources, shared by the real build (host/CMakeLists.txt, with the
# Qt engine) and the cross-built check under Wine (tests/windows, with a stub engine).
set(VANTOR_WINDOWS_HOST_DIR "${CMAKE_CURRENT_LIST_DIR}")

# vantor_add_windows_host(<target> <engine library>): VantorHosting.exe over that engine.
function(vantor_add_windows_host target engine)
    set(dir "${VANTOR_WINDOWS_HOST_DIR}")
    add_executable(${target} WIN32
        "${dir}/main.cpp" "${dir}/utils.cpp" "${dir}/utils.h"
        "${dir}/win32_window.cpp" "${dir}/win32_window.h"
        "${dir}/host_window.cpp" "${dir}/host_window.h" "${dir}/resource.h"
        "${dir}/../engine_project.cpp" "${dir}/../engine_project.h"
        "${dir}/resources/VantorHosting.rc")
    set_target_properties(${target} PROPERTIES OUTPUT_NAME VantorHosting)
    target_include_directories(${target} PRIVATE "${dir}" "${dir}/..")
    # Windows 10 declarations (DPI awareness contexts); the manifest declares the same floor.
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00)
    target_link_libraries(${target} PRIVATE ${engine} dwmapi ole32 shell32 advapi32 user32 gdi32)
    if(MINGW)
        target_link_options(${target} PRIVATE -municode)
    endif()
endfunction()

# Objetivos de libFuzzer: el código del núcleo que analiza entrada ajena, con ASan y UBSan.
# Todo el núcleo va a una biblioteca estática: cada objetivo enlaza solo los objetos que usa.
set(TINDA_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
file(GLOB_RECURSE TINDA_FUZZ_NUCLEO CONFIGURE_DEPENDS src/nucleo/*.cpp src/linux/*.cpp)
add_library(tinda_nucleo_fuzz STATIC ${TINDA_FUZZ_NUCLEO})
target_include_directories(tinda_nucleo_fuzz PUBLIC src ${CMAKE_CURRENT_BINARY_DIR}/generado)
target_link_libraries(tinda_nucleo_fuzz PUBLIC tinda_deps_nucleo)
target_compile_options(tinda_nucleo_fuzz PUBLIC ${TINDA_FUZZ_FLAGS})
target_link_options(tinda_nucleo_fuzz PUBLIC -fsanitize=address,undefined)

# La ida y vuelta de Exec se comprueba con los analizadores de GLib.
pkg_check_modules(GLIB_FUZZ REQUIRED IMPORTED_TARGET glib-2.0)

file(GLOB TINDA_FUZZ_OBJETIVOS CONFIGURE_DEPENDS pruebas/fuzz/fuzz_*.cpp)
foreach(fuente ${TINDA_FUZZ_OBJETIVOS})
    get_filename_component(nombre ${fuente} NAME_WE)
    add_executable(${nombre} ${fuente})
    target_link_libraries(${nombre} PRIVATE tinda_nucleo_fuzz)
    target_link_options(${nombre} PRIVATE -fsanitize=fuzzer)
endforeach()
target_link_libraries(fuzz_exec PRIVATE PkgConfig::GLIB_FUZZ)

# Solo paquetes de Debian (scripts/preparar_maquina.sh los instala).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(tl-expected REQUIRED)
find_package(spdlog REQUIRED)
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)

add_library(tinda_deps_nucleo INTERFACE)
target_link_libraries(tinda_deps_nucleo INTERFACE
    nlohmann_json::nlohmann_json tl::expected spdlog::spdlog PkgConfig::IDN2 PkgConfig::BROTLI PkgConfig::SODIUM
    PkgConfig::ARCHIVE Threads::Threads)

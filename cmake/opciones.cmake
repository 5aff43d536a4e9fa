# Ajustes de compilación. Nada de esto se lee en tiempo de ejecución.

option(TINDA_WERROR "Avisos del compilador como errores" OFF)
option(TINDA_GTK "Construir el backend GTK y el ejecutable" ON)
option(TINDA_RENDIMIENTO "Compilar las pruebas de rendimiento" ON)
option(TINDA_FUZZ "Compilar y correr los objetivos de libFuzzer (con clang)" ON)
option(TINDA_SOLO_FUZZ "Uso interno: construir solo los objetivos de fuzzing" OFF)

# Origen web: la variable de entorno CORVEL_WEB_URL al configurar, o -DCORVEL_WEB_URL=...
if(NOT DEFINED CORVEL_WEB_URL)
    if(DEFINED ENV{CORVEL_WEB_URL})
        set(CORVEL_WEB_URL "$ENV{CORVEL_WEB_URL}")
    else()
        set(CORVEL_WEB_URL "http://localhost:5173/")
    endif()
endif()
set(CORVEL_WEB_URL "${CORVEL_WEB_URL}" CACHE STRING "Origen de la aplicación web (fijo al compilar)")

set(TINDA_NOMBRE_PRODUCTO "Tinda" CACHE STRING "Nombre del producto")
set(TINDA_ID_PAQUETE "app.tinda.escritorio" CACHE STRING "Identificador de la aplicación (DNS inverso)")
set(TINDA_HOST_ACTUALIZACIONES "descargas.tinda.app" CACHE STRING
    "Host de distribución del manifiesto de actualizaciones")
# Clave pública minisign (Base64 del archivo .pub, 152 caracteres). La de por defecto no
# tiene clave privada conocida: una compilación de distribución pone la suya.
set(TINDA_CLAVE_ACTUALIZADOR
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDAwMDAwMDAwMDAwMDAwMDAKUldRQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUEK"
    CACHE STRING "Clave pública del actualizador (minisign, Base64)")

# Solo para probar una actualización en local: manifiesto y paquete por http desde 127.0.0.1
# (el host de actualizaciones pasa a ser, por ejemplo, 127.0.0.1:8000). Nunca en distribución.
option(TINDA_ACTUALIZADOR_HTTP_LOCAL "El actualizador admite http a la máquina local" OFF)
if(TINDA_ACTUALIZADOR_HTTP_LOCAL)
    set(TINDA_ACTUALIZADOR_HTTP_LOCAL_BOOL true)
else()
    set(TINDA_ACTUALIZADOR_HTTP_LOCAL_BOOL false)
endif()

# Caché del compilador (ccache): con rutas relativas a la raíz del repositorio y sin el directorio
# de trabajo en la clave, un clon nuevo en otra carpeta aprovecha lo ya compilado.
find_program(TINDA_CCACHE ccache)
if(TINDA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(_lanzador ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
        CCACHE_SLOPPINESS=pch_defines,time_macros ${TINDA_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${_lanzador})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_lanzador})
endif()

function(tinda_avisos objetivo)
    target_compile_options(${objetivo} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
        -Wno-sign-conversion)
    if(TINDA_WERROR)
        target_compile_options(${objetivo} PRIVATE -Werror)
    endif()
endfunction()

configure_file(${CMAKE_CURRENT_LIST_DIR}/configuracion_compilada.hpp.in
    ${CMAKE_CURRENT_BINARY_DIR}/generado/configuracion_compilada.hpp @ONLY)

# Sanitizadores: "address" (ASan + UBSan, sin recuperarse: el primer fallo termina) o "thread".
# Van a todo lo compilado aquí, pruebas incluidas; las supresiones de lo ajeno están en
# pruebas/sanitizadores.
set(TINDA_SANITIZAR "" CACHE STRING "Sanitizador: vacío, address o thread")
set_property(CACHE TINDA_SANITIZAR PROPERTY STRINGS "" address thread)
if(TINDA_SANITIZAR STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(TINDA_SANITIZAR STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT TINDA_SANITIZAR STREQUAL "")
    message(FATAL_ERROR "TINDA_SANITIZAR: \"${TINDA_SANITIZAR}\" no es address ni thread")
endif()

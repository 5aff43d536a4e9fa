# El paquete .deb (apt install ./tinda_<versión>_<arq>.deb):
#   cmake --build build --target paquete-deb   ->   build/paquete/tinda_<versión>_<arq>.deb
# Siempre en modo Release: desde otra compilación, el objetivo configura y construye aparte
# (build/paquete-obra, sin pruebas) con los mismos ajustes del producto, y copia el .deb; así la
# compilación de las pruebas no cambia. El armado lo hace scripts/empaquetar_deb.sh. Sin
# -Werror: con -O3, GCC 12 da avisos falsos (-Wrestrict) en la biblioteca estándar.
set(TINDA_WEB_PRODUCTO "https://tinda.app/" CACHE STRING "Página del producto (metadatos)")
set(TINDA_MANTENEDOR "Tinda <escritorio@tinda.app>" CACHE STRING "Mantenedor del paquete .deb")

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE TINDA_ARQ_DEB
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT TINDA_ARQ_DEB)
    set(TINDA_ARQ_DEB amd64)
endif()
set(TINDA_DEB_NOMBRE "tinda_${PROJECT_VERSION}_${TINDA_ARQ_DEB}.deb")

if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    set(_obra ${CMAKE_BINARY_DIR}/paquete-obra)
    add_custom_target(paquete-deb
        COMMAND ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${_obra} -G ${CMAKE_GENERATOR}
            -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTINDA_FUZZ=OFF
            -DTINDA_RENDIMIENTO=OFF -DTINDA_WERROR=OFF
            -DCORVEL_WEB_URL=${CORVEL_WEB_URL}
            -DTINDA_NOMBRE_PRODUCTO=${TINDA_NOMBRE_PRODUCTO}
            -DTINDA_ID_PAQUETE=${TINDA_ID_PAQUETE}
            -DTINDA_HOST_ACTUALIZACIONES=${TINDA_HOST_ACTUALIZACIONES}
            -DTINDA_CLAVE_ACTUALIZADOR=${TINDA_CLAVE_ACTUALIZADOR}
            -DTINDA_WEB_PRODUCTO=${TINDA_WEB_PRODUCTO}
            -DTINDA_MANTENEDOR=${TINDA_MANTENEDOR}
        COMMAND ${CMAKE_COMMAND} --build ${_obra} --target paquete-deb
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/paquete
        COMMAND ${CMAKE_COMMAND} -E copy ${_obra}/paquete/${TINDA_DEB_NOMBRE}
            ${CMAKE_BINARY_DIR}/paquete/
        COMMENT "Paquete .deb (Release en ${_obra})"
        USES_TERMINAL
        VERBATIM)
    return()
endif()

# La fecha de la versión (metadatos y changelog): la del último commit; sin git, la de hoy
# (o la de SOURCE_DATE_EPOCH).
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%cs
    OUTPUT_VARIABLE TINDA_FECHA_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT TINDA_FECHA_VERSION)
    string(TIMESTAMP TINDA_FECHA_VERSION "%Y-%m-%d" UTC)
endif()
set(TINDA_ESQUEMA tinda)
set(_deb_dir ${CMAKE_BINARY_DIR}/paquete)
set(_metainfo ${_deb_dir}/${TINDA_ID_PAQUETE}.metainfo.xml)
configure_file(${CMAKE_SOURCE_DIR}/recursos/linux/tinda.metainfo.xml.in ${_metainfo} @ONLY)

add_custom_command(
    OUTPUT ${_deb_dir}/${TINDA_DEB_NOMBRE}
    COMMAND ${CMAKE_COMMAND} -E env STRIP=${CMAKE_STRIP}
        bash ${CMAKE_SOURCE_DIR}/scripts/empaquetar_deb.sh
        --programa $<TARGET_FILE:tinda> --lanzador $<TARGET_FILE:tinda_lanzador>
        --icono ${CMAKE_SOURCE_DIR}/arranque/icono.png --metainfo ${_metainfo}
        --manual ${CMAKE_SOURCE_DIR}/recursos/linux/tinda.1
        --id ${TINDA_ID_PAQUETE} --version ${PROJECT_VERSION} --arq ${TINDA_ARQ_DEB}
        --fecha ${TINDA_FECHA_VERSION} --mantenedor ${TINDA_MANTENEDOR}
        --web ${TINDA_WEB_PRODUCTO} --obra ${_deb_dir}/raiz-deb
        --salida ${_deb_dir}/${TINDA_DEB_NOMBRE}
    DEPENDS tinda tinda_lanzador ${CMAKE_SOURCE_DIR}/scripts/empaquetar_deb.sh
        ${CMAKE_SOURCE_DIR}/arranque/icono.png ${_metainfo}
        ${CMAKE_SOURCE_DIR}/recursos/linux/tinda.1
    COMMENT "Empaquetando ${TINDA_DEB_NOMBRE}"
    VERBATIM)
add_custom_target(paquete-deb DEPENDS ${_deb_dir}/${TINDA_DEB_NOMBRE})

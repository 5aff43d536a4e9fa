# El paquete instalable de Linux, el mismo que instala el actualizador: un .tar.gz con una sola
# carpeta "tinda" (ejecutable, lanzador, icono, el instalador del escritorio con su escritor del
# lanzador y la marca "tipo_paquete"). Se construye con: cmake --build build --target paquete
set(TINDA_PAQUETE_NOMBRE "tinda-${PROJECT_VERSION}-linux-x86_64")
set(TINDA_PAQUETE_DIR ${CMAKE_BINARY_DIR}/paquete)
set(TINDA_PAQUETE ${TINDA_PAQUETE_DIR}/${TINDA_PAQUETE_NOMBRE}.tar.gz)

# El lanzador del paquete: Exec sin ruta. El que registra instalar_escritorio.sh lo escribe
# tinda-lanzador, con la ruta de la instalación.
set(EXEC tinda)
set(ID ${TINDA_ID_PAQUETE})
configure_file(${CMAKE_SOURCE_DIR}/recursos/linux/tinda.desktop.in
    ${TINDA_PAQUETE_DIR}/${TINDA_ID_PAQUETE}.desktop @ONLY)
unset(EXEC)
unset(ID)
file(WRITE ${TINDA_PAQUETE_DIR}/tipo_paquete "tar\n")

set(_raiz ${TINDA_PAQUETE_DIR}/raiz)
add_custom_command(
    OUTPUT ${TINDA_PAQUETE}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_raiz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_raiz}/tinda
    COMMAND install -m 0755 $<TARGET_FILE:tinda> ${_raiz}/tinda/tinda
    COMMAND ${CMAKE_STRIP} ${_raiz}/tinda/tinda
    COMMAND install -m 0644 ${TINDA_PAQUETE_DIR}/${TINDA_ID_PAQUETE}.desktop
        ${TINDA_PAQUETE_DIR}/tipo_paquete ${_raiz}/tinda/
    COMMAND install -m 0644 ${CMAKE_SOURCE_DIR}/arranque/icono.png ${_raiz}/tinda/icono.png
    COMMAND install -m 0755 ${CMAKE_SOURCE_DIR}/scripts/instalar_escritorio.sh ${_raiz}/tinda/
    COMMAND install -m 0755 $<TARGET_FILE:tinda_lanzador> ${_raiz}/tinda/tinda-lanzador
    COMMAND ${CMAKE_STRIP} ${_raiz}/tinda/tinda-lanzador
    # Reproducible: orden fijo, sin dueños ni fechas de esta máquina.
    COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -C ${_raiz}
        -czf ${TINDA_PAQUETE} tinda
    DEPENDS tinda tinda_lanzador ${CMAKE_SOURCE_DIR}/arranque/icono.png
        ${CMAKE_SOURCE_DIR}/scripts/instalar_escritorio.sh
        ${TINDA_PAQUETE_DIR}/${TINDA_ID_PAQUETE}.desktop
    COMMENT "Empaquetando ${TINDA_PAQUETE_NOMBRE}.tar.gz"
    VERBATIM)
add_custom_target(paquete DEPENDS ${TINDA_PAQUETE})

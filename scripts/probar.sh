#!/usr/bin/env bash
# Compila y corre todas las pruebas (unidad, integración, extremo a extremo, fuzzing corto);
# después unidad, integración y extremo a extremo otra vez compiladas con ASan + UBSan, y unidad
# e integración con TSan.
#
# TINDA_VARIANTES elige qué se corre, en orden (por defecto "normal address thread"):
#   normal   la compilación de siempre en $TINDA_BUILD (build/), todas las pruebas
#   address  ASan + UBSan en build-asan/, sin fuzzing ni rendimiento
#   thread   TSan en build-tsan/, unidad e integración
# Los argumentos van a cada ctest (p. ej. -R, --repeat until-fail:5).
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
bash "$raiz/scripts/preparar_maquina.sh"

# Los guiones de shell, revisados antes de compilar nada: un fallo de shellcheck para aquí.
(cd "$raiz" && shellcheck -x scripts/*.sh .ci/run pruebas/sanitizadores/entorno.sh)
# El formato del C++, con la versión fija de clang-format: un archivo sin formatear para aquí.
(cd "$raiz" && git ls-files -z '*.cpp' '*.hpp' '*.h' '*.cc' | xargs -0 clang-format-14 --dry-run --Werror)

variante() {
    local nombre="$1" build="$2"
    shift 2
    echo "=== pruebas: $nombre ($build) ==="
    cmake -S "$raiz" -B "$build" -G Ninja -DTINDA_WERROR=ON "$@"
    cmake --build "$build"
}

for v in ${TINDA_VARIANTES:-normal address thread}; do
    case "$v" in
    normal)
        build="${TINDA_BUILD:-$raiz/build}"
        variante normal "$build"
        # clang-tidy necesita la compilación hecha (órdenes y cabeceras generadas); guarda lo
        # revisado sin hallazgos, así que solo tarda con código nuevo.
        python3 "$raiz/scripts/revisar_tidy.py" "$build" -j"$(nproc)"
        (cd "$build" && ctest --output-on-failure -j"$(nproc)" "${@}")
        ;;
    address | thread)
        build="$raiz/build-asan"
        if [ "$v" = thread ]; then build="$raiz/build-tsan"; fi
        excluir=()
        if [ "$v" = thread ]; then excluir=(-LE e2e); fi
        (
            # También al compilar: el descubrimiento de las pruebas ya corre los ejecutables.
            # shellcheck source=pruebas/sanitizadores/entorno.sh
            . "$raiz/pruebas/sanitizadores/entorno.sh" "$v"
            variante "$v" "$build" -DTINDA_SANITIZAR="$v" -DTINDA_FUZZ=OFF -DTINDA_RENDIMIENTO=OFF
            cd "$build" && ctest --output-on-failure -j"$(nproc)" "${excluir[@]}" "${@}"
        )
        ;;
    *)
        echo "probar.sh: variante desconocida: $v" >&2
        exit 2
        ;;
    esac
done

# shellcheck shell=bash
# Variables para correr las pruebas de una compilación con sanitizador.
# Uso (bash): . pruebas/sanitizadores/entorno.sh address|thread   (luego ctest en esa compilación)
tinda_supresiones="$(cd "$(dirname "${BASH_SOURCE:-$0}")" && pwd)"
# GLib guarda sus bloques pequeños en cachés propias que el detector de fugas no ve.
export G_SLICE=always-malloc G_DEBUG=gc-friendly
case "${1:-}" in
address)
    # GLib, GTK y WebKit no guardan el puntero de marco: sin el desenrollado lento, la pila
    # de una fuga acaba en g_malloc y no se sabe de quién es (ni se puede suprimir la ajena).
    export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_string_checks=1:fast_unwind_on_malloc=0:malloc_context_size=30"
    export LSAN_OPTIONS="suppressions=$tinda_supresiones/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="suppressions=$tinda_supresiones/ubsan.supp:print_stacktrace=1:halt_on_error=1"
    # Los techos de espera de las pruebas e2e, por tres: con ASan el programa va más lento.
    export TINDA_E2E_HOLGURA=3
    ;;
thread)
    export TSAN_OPTIONS="suppressions=$tinda_supresiones/tsan.supp:second_deadlock_stack=1"
    ;;
*)
    echo "entorno.sh: address o thread" >&2
    # Leído con "." vuelve; corrido como programa, sale.
    # shellcheck disable=SC2317
    return 2 2>/dev/null || exit 2
    ;;
esac
unset tinda_supresiones

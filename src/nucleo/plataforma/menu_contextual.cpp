/*
 * Filters a context menu down to its Otro entries and the separators between them, returning
 * positions in the input list.
 */
#include "nucleo/plataforma/menu_contextual.hpp"

namespace tinda::plataforma {

std::vector<std::size_t> elementos_que_quedan(const std::vector<ClaseContextual>& clases) {
    std::vector<std::size_t> quedan;
    bool separador_pendiente = false;
    for (std::size_t i = 0; i < clases.size(); ++i) {
        switch (clases[i]) {
        case ClaseContextual::Navegacion:
        case ClaseContextual::Marco:
        case ClaseContextual::Inspector:
            break;
        case ClaseContextual::Separador:
            separador_pendiente = !quedan.empty();
            break;
        case ClaseContextual::Otro:
            // El separador se pone solo entre dos elementos que quedan, y como mucho uno.
            if (separador_pendiente) {
                // The flag is set only by a separator met after a kept entry, so this backward
                // search always finds one. For Otro, Separador, Navegacion, Separador, Otro the
                // result is 0, 3, 4.
                std::size_t j = i;
                while (clases[j] != ClaseContextual::Separador)
                    --j;
                quedan.push_back(j);
            }
            separador_pendiente = false;
            quedan.push_back(i);
            break;
        }
    }
    return quedan;
}

} // namespace tinda::plataforma

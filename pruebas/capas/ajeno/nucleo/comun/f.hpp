/*
 * A namespace whose string literal contains a brace and namespace text.
 */
#pragma once
namespace tinda {
const char* llave = "} namespace otro {";
}
namespace tinda::registro {}

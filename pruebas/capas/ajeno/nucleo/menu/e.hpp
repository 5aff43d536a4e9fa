#pragma once
namespace tinda::menu {
namespace {
/* } */
}
} // namespace tinda::menu
namespace tinda::descargas {}

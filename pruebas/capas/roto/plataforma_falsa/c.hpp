#pragma once
#include "nucleo/ventana/b.hpp"

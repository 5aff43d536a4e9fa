#pragma once
#include "nucleo/comun/a.hpp"

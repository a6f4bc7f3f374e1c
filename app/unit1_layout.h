// The main form's stored layout, compiled into the program from Unit1.layout.
#pragma once

#include "vcl/layout.h"

vcl::LayoutText Unit1Layout();

// Everything of the class library stand-in.
#pragma once

#include "vcl/class_registry.h"
#include "vcl/classes.h"
#include "vcl/controls.h"
#include "vcl/exceptions.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/graphics.h"
#include "vcl/layout.h"
#include "vcl/mplayer.h"
#include "vcl/properties.h"
#include "vcl/set.h"
#include "vcl/stdctrls.h"
#include "vcl/sysutils.h"

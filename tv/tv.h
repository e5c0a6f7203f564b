// The whole dialog framework.
#pragma once
#include "tv/app.h"
#include "tv/controls.h"
#include "tv/dialogs.h"
#include "tv/events.h"
#include "tv/frame.h"
#include "tv/menus.h"
#include "tv/msgbox.h"
#include "tv/objects.h"
#include "tv/palette.h"
#include "tv/views.h"

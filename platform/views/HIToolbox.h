// Everything of the view system in one include: events, views, windows and ports, menus, the theme, drawing
// and text. Layout files, which build views, sit above it: platform/layout/Nib.h.
#pragma once

#include "platform/draw/Draw.h"
#include "platform/text/TextLayout.h"
#include "platform/views/Events.h"
#include "platform/views/Menus.h"
#include "platform/views/Theme.h"
#include "platform/views/ViewTypes.h"
#include "platform/views/Views.h"
#include "platform/views/Windows.h"

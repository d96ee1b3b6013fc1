#pragma once

// The control kit in one include.
#include "desk/ui/kit/data_list.h"
#include "desk/ui/kit/digits_formatter.h"
#include "desk/ui/kit/dropdown.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/panel.h"
#include "desk/ui/kit/pill.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/kit/split_screen.h"
#include "desk/ui/kit/stat_card.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

/* Identifiers shared by the resource script and the Windows shell. */
#pragma once

#define STILLWEND_ICON 1

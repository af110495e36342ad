// The plug-in that holds the element `cadenzo`.
#include <gst/gst.h>

#include "gstreamer/cadenzo_element.h"

#ifndef PACKAGE
// GST_PLUGIN_DEFINE expands to code that uses PACKAGE, so it has to exist before that line; a
// build's own definition wins.
#define PACKAGE "cadenzo"
#endif

static gboolean InitPlugin(GstPlugin* plugin) { return gst_cadenzo_register(plugin); }

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, cadenzo, "Cadenzo inverse telecine: film back from 3:2 pulldown",
                  InitPlugin, CADENZO_VERSION, "unknown", "Cadenzo", "cadenzo")

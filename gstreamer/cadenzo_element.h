// The GStreamer element `cadenzo`: the filter in a media pipeline, the
// same decisions and the same frames as the cadenzo command on the same
// decoded frames, with the input's timestamps.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_CADENZO (gst_cadenzo_get_type())
G_DECLARE_FINAL_TYPE(GstCadenzo, gst_cadenzo, GST, CADENZO, GstElement)

// Registers the element with `plugin` (nullptr: statically, as tests do).
gboolean gst_cadenzo_register(GstPlugin* plugin);

G_END_DECLS

// The GStreamer plugin of the Vexa AVI Codec.
#include <gst/gst.h>
#include <gst/video/video.h>

#include "gst/vexadec.h"

// The name GStreamer lists the plugin under.
#define PACKAGE "vexa"

static gboolean PluginInit(GstPlugin* plugin) { return GST_ELEMENT_REGISTER(vexadec, plugin); }

// The plugin has no web address of its own: GStreamer wants an origin all
// the same, and this is what it says itself for a plugin built without one.
#define VEXA_PLUGIN_ORIGIN "Unknown package origin"

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vexa, "Vexa AVI Codec: TQXn Motion-JPEG video", PluginInit,
                  VEXA_PLUGIN_VERSION, "MIT/X11", "Vexa AVI Codec", VEXA_PLUGIN_ORIGIN)

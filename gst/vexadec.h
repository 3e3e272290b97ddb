// vexadec: a GStreamer video decoder for TQXn streams that hands every frame
// to the codec through DriverProc, as a Video for Windows host does.
#pragma once

#include <gst/gst.h>
#include <gst/video/gstvideodecoder.h>

G_BEGIN_DECLS

#define GST_TYPE_VEXA_DEC (gst_vexa_dec_get_type())
G_DECLARE_FINAL_TYPE(GstVexaDec, gst_vexa_dec, GST, VEXA_DEC, GstVideoDecoder)

GST_ELEMENT_REGISTER_DECLARE(vexadec);

G_END_DECLS

/* Vexa AVI Codec: the entry point of the installable compressor driver and
 * the records a host exchanges with it. A host loads libvexacodec and sends
 * every driver and codec message through DriverProc, as a Video for Windows
 * compression manager does. */
#ifndef VEXACODEC_VEXACODEC_H
#define VEXACODEC_VEXACODEC_H

#include "vfw_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The stream type the codec writes: the characters T, Q, X, n. */
#define VEXA_FOURCC mmioFOURCC('T', 'Q', 'X', 'n')

/* Size of the compressed format block (ICM_COMPRESS_GET_FORMAT). */
#define VEXA_FORMAT_SIZE 96

/* ------------------------------------------------------------------------
 * The frame verdict: what the codec found wrong inside the fields of the
 * frame an instance decoded last.
 *
 * A frame whose coded data is corrupt (one flipped byte, a zeroed sector)
 * still decodes to a picture, with what cannot be read concealed, and
 * ICM_DECOMPRESS answers ICERR_OK for it as for any frame. After the frame a
 * host may send VEXA_ICM_GET_FRAME_VERDICT to the same instance:
 *   lParam1  a VEXA_FRAME_VERDICT to fill, or NULL to ask its size
 *   lParam2  the bytes lParam1 holds
 * It answers ICERR_OK (the record filled), the record's size for NULL, or
 * ICERR_BADSIZE when lParam2 is too small. A whole frame has dwDamagedFields
 * 0; after a refused or failed ICM_DECOMPRESS, or before the first, dwFields
 * is 0. The message is the codec's own (a number of the ICM_USER range no
 * standard message uses): other codecs answer it with ICERR_UNSUPPORTED. */
#define VEXA_ICM_GET_FRAME_VERDICT (ICM_USER + 0x0400)

/* The first fault met in a field. */
#define VEXA_FIELD_WHOLE 0
#define VEXA_FIELD_BAD_CODE 1         /* an invalid Huffman code in the coded data */
#define VEXA_FIELD_DATA_ENDS_EARLY 2  /* the coded data ends (a marker, the frame's end) before its last block */
#define VEXA_FIELD_DATA_LEFT_OVER 3   /* coded data left after the last block, before the next marker */
#define VEXA_FIELD_PAST_ITS_END 4     /* the field's data runs past where the frame says field 2 begins */
#define VEXA_FIELD_WRONG_MARKER 5     /* another marker where a restart marker belongs */
#define VEXA_FIELD_DECODER_STOPPED 6  /* the JPEG library stopped on an error: the rest of the field is not decoded */
#define VEXA_FIELD_NO_END_MARK 7      /* an uncompressed field without its end mark */
#define VEXA_FIELD_OUTSIDE_FRAME 8    /* the field, or part of it, lies beyond the frame's end */

typedef struct VEXA_FIELD_VERDICT {
    DWORD dwDamage;  /* VEXA_FIELD_* of the first fault; VEXA_FIELD_WHOLE when none */
    DWORD dwFaults;  /* faults met in the field, the first included */
    DWORD dwLine;    /* coded lines of the field decoded before the first fault */
    DWORD dwDecoded; /* coded lines of the field decoded in all; 0: nothing of it could be read */
} VEXA_FIELD_VERDICT;

typedef struct VEXA_FRAME_VERDICT {
    DWORD dwFields;         /* fields of the frame decoded last (1 or 2); 0: none decoded */
    DWORD dwDamagedFields;  /* bit 0: field 1 has a fault; bit 1: field 2 */
    DWORD dwReserved[2];
    VEXA_FIELD_VERDICT field[2];
} VEXA_FRAME_VERDICT;

typedef LRESULT (*VEXA_DRIVER_PROC)(DWORD_PTR dwDriverId, HDRVR hDriver, UINT uMsg,
                                     LPARAM lParam1, LPARAM lParam2);

LRESULT DriverProc(DWORD_PTR dwDriverId, HDRVR hDriver, UINT uMsg, LPARAM lParam1,
                   LPARAM lParam2);

/* ------------------------------------------------------------------------
 * Dialog front end (Linux library only).
 *
 * The configuration dialog (DRV_CONFIGURE, ICM_CONFIGURE) and the
 * information dialog (ICM_ABOUT) run modally inside DriverProc, as on
 * Windows. On Linux the library keeps the dialog and its controls in memory;
 * a front end attached by the host shows them and supplies the user's
 * actions, which the library turns into the messages Windows would send:
 *
 *   VEXA_ACTION_CLICK      a click on control `control`: push buttons send
 *                          WM_COMMAND; automatic check boxes toggle their
 *                          mark first, automatic radio buttons check
 *                          themselves and clear the other automatic radio
 *                          buttons of their group. Hidden or disabled
 *                          controls, static controls and list boxes cannot
 *                          be clicked: the action is refused.
 *   VEXA_ACTION_SELECT     entry `index` of combo box `control` becomes the
 *                          selection, and the dialog is told (CBN_SELCHANGE).
 *   VEXA_ACTION_ENTER      the Enter key: WM_COMMAND with the default push
 *                          button's id (IDOK when there is none).
 *   VEXA_ACTION_ESCAPE     the Escape key: WM_COMMAND with IDCANCEL.
 *   VEXA_ACTION_CLOSE_BOX  the close box of the caption: WM_CLOSE, which
 *                          becomes WM_COMMAND IDCANCEL unless the dialog
 *                          handles it. Refused when the dialog has no system
 *                          menu, and so no close box.
 *
 * Whether the dialog closes is up to its procedure, exactly as on Windows.
 * Each dialog is reported by `opened` once it is initialised and by `closed`
 * with its result when it ends; a dialog opened from another (About in the
 * configuration dialog) is reported in between, at `depth` one more. Between
 * the two, `nextAction` is asked for the user's actions one at a time; when
 * it returns 0 the user is gone: the dialog is taken down without a further
 * message to its procedure, and DialogBoxParamA returns -1.
 *
 * With no front end attached, a dialog cannot be shown: DialogBoxParamA
 * returns -1 at once and the codec's state is unchanged.
 *
 * Views passed to the callbacks are read-only and valid only during the
 * call. Dialogs run on the thread that sent the message; attach the front
 * end before, and not while, a dialog runs on another thread. */

/* Kinds of control, from the dialog template. */
#define VEXA_CONTROL_PUSH_BUTTON 1
#define VEXA_CONTROL_DEFAULT_PUSH_BUTTON 2
#define VEXA_CONTROL_CHECK_BOX 3
#define VEXA_CONTROL_RADIO_BUTTON 4
#define VEXA_CONTROL_GROUP_BOX 5
#define VEXA_CONTROL_STATIC_TEXT 6
#define VEXA_CONTROL_STATIC_BITMAP 7
#define VEXA_CONTROL_LIST_BOX 8
#define VEXA_CONTROL_COMBO_BOX 9
#define VEXA_CONTROL_OTHER 10

typedef struct VEXA_CONTROL_VIEW {
    int id;            /* control id; -1 for controls the dialog never addresses */
    int kind;          /* VEXA_CONTROL_* */
    DWORD style;       /* the Win32 window style of the template */
    const char* text;  /* current text; lines separated by line feeds; never null */
    int imageId;       /* static bitmaps: the bitmap resource id, else 0 */
    int x, y, width, height;        /* in dialog units */
    int visible;       /* 0: hidden, cannot be clicked */
    int enabled;       /* 0: disabled, cannot be clicked */
    int checked;       /* check boxes and radio buttons: BST_CHECKED or BST_UNCHECKED */
    int entryCount;    /* list and combo boxes: number of entries */
    const char* const* entries; /* their texts, in list order */
    int selection;     /* combo boxes: the selected entry, or -1 for none */
} VEXA_CONTROL_VIEW;

typedef struct VEXA_DIALOG_VIEW {
    int id;               /* dialog resource id */
    const char* caption;
    int width, height;    /* in dialog units */
    int hasCloseBox;      /* the caption has a system menu and close box */
    int depth;            /* 0 for a dialog the host opened, 1 for one opened from it, ... */
    int controlCount;
    const VEXA_CONTROL_VIEW* controls; /* in template order */
} VEXA_DIALOG_VIEW;

#define VEXA_ACTION_CLICK 1
#define VEXA_ACTION_SELECT 2
#define VEXA_ACTION_ENTER 3
#define VEXA_ACTION_ESCAPE 4
#define VEXA_ACTION_CLOSE_BOX 5

typedef struct VEXA_DIALOG_ACTION {
    int kind;     /* VEXA_ACTION_* */
    int control;  /* CLICK, SELECT: the control id */
    int index;    /* SELECT: the entry */
} VEXA_DIALOG_ACTION;

typedef struct VEXA_DIALOG_FRONT_END {
    void* context; /* passed back to every callback */
    /* The dialog is initialised and shown. May be null. */
    void (*opened)(void* context, const VEXA_DIALOG_VIEW* dialog);
    /* Fill *action with the user's next action and return 1, or return 0
     * when there will be none. previous is 1 when the last action of this
     * dialog was taken, 0 when it was refused, -1 before the first. */
    int (*nextAction)(void* context, const VEXA_DIALOG_VIEW* dialog, int previous,
                      VEXA_DIALOG_ACTION* action);
    /* The dialog has ended with this result. May be null. */
    void (*closed)(void* context, const VEXA_DIALOG_VIEW* dialog, INT_PTR result);
} VEXA_DIALOG_FRONT_END;

/* Attaches a front end (the library keeps a copy of the record); null
 * detaches it. A record without nextAction counts as none. */
void VexaAttachDialogFrontEnd(const VEXA_DIALOG_FRONT_END* frontEnd);
typedef void (*VEXA_ATTACH_DIALOG_FRONT_END_PROC)(const VEXA_DIALOG_FRONT_END* frontEnd);

/* Describes the dialog's visible controls as text, one control a line, in
 * template order: "(*)" / "( )" radio buttons, "[x]" / "[ ]" check boxes,
 * "<Close>" push buttons, a combo box's entries with the selection marked
 * "*", a list box's lines, static texts. Writes at most size bytes including
 * the terminator (nothing when size is 0) and returns the length of the
 * whole text, as snprintf does. */
int VexaDescribeDialog(const VEXA_DIALOG_VIEW* dialog, char* buffer, int size);
typedef int (*VEXA_DESCRIBE_DIALOG_PROC)(const VEXA_DIALOG_VIEW* dialog, char* buffer, int size);

#ifdef __cplusplus
}
#endif

#endif

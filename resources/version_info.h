/* The codec's version: the one place it is stated. The code, the resource
 * compiler (the Windows version block) and the build read it here; the
 * project's, the library's and the package's versions come from these lines.
 * Plain definitions only: the resource compiler reads this file too. */
#pragma once

#define VEXA_VERSION_TEXT "2.0d2"
/* 2.0d2: release 2.0, second development build. The build checks that these
 * numbers agree with the text. */
#define VEXA_VERSION_NUMBERS 2, 0, 0, 2
#define VEXA_PRODUCT_NAME "Vexa AVI Codec Version " VEXA_VERSION_TEXT

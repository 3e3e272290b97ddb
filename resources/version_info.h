/* The product's name and version as the version block of the Windows
 * resource script states them. Plain definitions only: the resource compiler
 * reads this file too. */
#pragma once

#define VEXA_PRODUCT_NAME "Vexa AVI Codec Version 2.0d2"
#define VEXA_VERSION_TEXT "2.0d2"
/* 2.0d2: release 2.0, second development build. */
#define VEXA_VERSION_NUMBERS 2, 0, 0, 2

// Builds the library's header templates and info records from the
// resolution catalogue and the JPEG tables. Run at build time; its output is
// what the library carries as resources.
#pragma once

#include <stdint.h>

#define MAX_RESOURCE_SIZE 1024

// The JFIF_HEADER resource of a choice: a JPEG header from SOI to SOS,
// followed by its own EOI. Returns its size.
int BuildHeaderTemplate(int choice, uint8_t out[MAX_RESOURCE_SIZE]);

// The JFIF_INFO record of a choice. Returns its size.
int BuildInfoRecord(int choice, uint8_t out[MAX_RESOURCE_SIZE]);

// The resource name of a choice: its display text in upper case.
void ChoiceResourceName(int choice, char* name, int size);

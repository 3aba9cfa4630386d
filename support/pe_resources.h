// Reading the resource directory of a 32- or 64-bit PE image held as the bytes
// of its file (a mapped view, or a file read into memory), and pairing the
// images of the program's own icon with those of an icon file so that a copy
// of the program can carry another icon. Portable: no platform calls. Every
// offset read from the image is checked against the length it was given.
#pragma once

constexpr unsigned kResourceTypeIcon = 3;       // RT_ICON
constexpr unsigned kResourceTypeGroupIcon = 14; // RT_GROUP_ICON

// Where a resource's data lies in the file.
struct ResourceSpan {
    unsigned offset;
    unsigned size;
};

// Finds the data of the resource with numeric type and id (the first
// language present) in image[0..length). False when the image is not a PE
// file, has no resource directory, lacks the resource, or any offset on the
// way lies outside the bytes given.
bool FindResourceSpan(const unsigned char* image, unsigned length, unsigned type, unsigned id,
                      ResourceSpan* span);

// One write that turns a copy of the image into one with another icon: size
// bytes of the icon file from sourceOffset go to targetOffset of the image.
struct IconPatch {
    unsigned targetOffset;
    unsigned sourceOffset;
    unsigned size;
};

// Pairs every image of icon group groupId in the image with the image of
// iconFile (an .ico file) of the same width, height, colour count, bit depth
// and byte size. Returns the number of patches written to out (at most
// capacity), in the group's order; an image without such a twin gets no
// patch and keeps its bytes. 0 when the group or the icon file is unreadable.
unsigned PlanIconPatches(const unsigned char* image, unsigned length, unsigned groupId,
                         const unsigned char* iconFile, unsigned iconFileLength, IconPatch* out,
                         unsigned capacity);

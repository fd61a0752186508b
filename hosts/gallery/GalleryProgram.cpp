// kordel-gallery: the control gallery as a program of its own.
#include "hosts/gallery/Gallery.h"

int main(int argc, char** argv) { return KordelGalleryMain(argc, argv); }

#ifndef VESKAPI_EXPORT_H
#define VESKAPI_EXPORT_H

// The library is built with hidden default visibility; what clients may call is marked here.
#define VESKAPI_EXPORT __attribute__((visibility("default")))

#endif

/* Boundary macros shared by every public header of the filter. */
#ifndef RUZUR_AR_VW_EXPORT_H
#define RUZUR_AR_VW_EXPORT_H

#include <stdint.h>

#if defined(RUZUR_AR_BUILDING)
#define VW_EXPORT __attribute__((visibility("default")))
#else
#define VW_EXPORT
#endif

#ifdef __cplusplus
#define VW_BEGIN_DECLS extern "C" {
#define VW_END_DECLS }
#else
#define VW_BEGIN_DECLS
#define VW_END_DECLS
#endif

/* The instance block is opaque to hosts: they only pass it back. */
typedef struct WsProc WsProc;

#endif

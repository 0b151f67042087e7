/* Everything a host needs to load and drive the WordStar filter. */
#ifndef RUZUR_AR_H
#define RUZUR_AR_H

#include "char_file.h"
#include "io_rtns.h"
#include "so_rtn.h"
#include "vw_filter.h"

#define RUZUR_AR_VERSION_MAJOR 1
#define RUZUR_AR_VERSION_MINOR 0
#define RUZUR_AR_VERSION_PATCH 0

#endif

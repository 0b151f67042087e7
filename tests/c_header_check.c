/* The public headers compile as strict C, and a C host can fill the entry-point table. */
#include <ruzur_ar/ruzur_ar.h>

#include <stdio.h>

static int32_t count_chars(int32_t code, uint32_t user1, uint32_t user2) {
    (void)code;
    (void)user1;
    (void)user2;
    return 0;
}

int main(void) {
    FilterRtns rtns;
    uint16_t saveSize = 0;
    SoEmitCharFn emit = count_chars;
    VwGetRtns(&rtns, VW_RTN_SLOTS);
    if (rtns.GetInfo(&saveSize, VW_INFO_SAVE_SIZE, NULL) != 1 || saveSize != VW_SAVE_SIZE) {
        fprintf(stderr, "unexpected save size %u\n", (unsigned)saveSize);
        return 1;
    }
    (void)emit;
    return rtns.Reserved16 == NULL && rtns.DoSpecial != NULL ? 0 : 1;
}

.PL 60
.MT 5
.MB 6
.PO 12
.HM 3
.HE Pages sample                                page #
.FO                       -- printed by WordStar --
.PN 5
First page

Paragraph †1. †WordStar †prints †this †document on pages of sixty ç
lines †with †a top margin of five and a bottom margin of six, the ç
text †twelve †columns †from the paper's edge, under a header that ç
carries the page number.

Paragraph †2. †WordStar †prints †this †document on pages of sixty ç
lines †with †a top margin of five and a bottom margin of six, the ç
text †twelve †columns †from the paper's edge, under a header that ç
carries the page number.

Paragraph †3. †WordStar †prints †this †document on pages of sixty ç
lines †with †a top margin of five and a bottom margin of six, the ç
text †twelve †columns †from the paper's edge, under a header that ç
carries the page number.

.PA
Second page

Line 1 of the second page.
Line 2 of the second page.
Line 3 of the second page.
Line 4 of the second page.
Line 5 of the second page.
Line 6 of the second page.
Line 7 of the second page.
Line 8 of the second page.
Line 9 of the second page.
Line 10 of the second page.
Line 11 of the second page.
Line 12 of the second page.
Line 13 of the second page.
Line 14 of the second page.
Line 15 of the second page.
Line 16 of the second page.
Line 17 of the second page.
Line 18 of the second page.
Line 19 of the second page.
Line 20 of the second page.
Line 21 of the second page.
Line 22 of the second page.
Line 23 of the second page.
Line 24 of the second page.
Line 25 of the second page.
Line 26 of the second page.
Line 27 of the second page.
Line 28 of the second page.
Line 29 of the second page.
Line 30 of the second page.
Line 31 of the second page.
Line 32 of the second page.
Line 33 of the second page.
Line 34 of the second page.
Line 35 of the second page.
Line 36 of the second page.
Line 37 of the second page.
Line 38 of the second page.
Line 39 of the second page.
Line 40 of the second page.
Line 41 of the second page.
Line 42 of the second page.
Line 43 of the second page.
Line 44 of the second page.
.CP 10
Kept together, line 1 of 8.
Kept together, line 2 of 8.
Kept together, line 3 of 8.
Kept together, line 4 of 8.
Kept together, line 5 of 8.
Kept together, line 6 of 8.
Kept together, line 7 of 8.
Kept together, line 8 of 8.
.PA
.OP
Last page, which carries no page number.

.LS 1
.TB 5 25 #50
                                        12 Harbour Road
                                        Porthleven
                                        3rd March 1987

Dear Ms Lambert,

Thanë yoõ foò youò letteò oæ thå 24th¬ anä foò thå cataloguå thaô 
camå  witè  it®  É havå reaä iô witè greaô interest¬ anä É shoulä 
likå  tï  ordeò  thå itemó below¬ tï bå senô tï thå addresó abovå 
beforå thå enä oæ thå montè iæ thaô caî bå done®

Item	Code	Price
Brass hinges	H-12	12.50
Oak dowels	D-7	3.25
Linseed oil	L-1	104.00

.LS 2
Thå  doweló shoulä bå thå seasoneä kind» thå lasô oneó werå greeî 
anä  spliô withiî á week® Thió paragrapè ió doublå spaced¬ aó thå 
doô commanä beforå iô asks®
.LS 1

.RR--L----!----!----!----!----!----!----!----!----!----!----R
     Á  ruleò  linå  setó  thió  blocë iî bù fivå columnó oî 
     eitheò side® Iô alsï holdó thå notå thaô thå oiì ió foò 
     thå  1sô  coaô  only» thå formulá oæ water¬ H2O¬ haó nï 
     placå iî it®
.RR--!----!----!----!----!----!----!----!----!----!----!----!----R

Yours sincerely,Š.PA
Post scriptum: the old price list is enclosed.

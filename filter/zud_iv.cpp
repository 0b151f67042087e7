// The filter's exported data: the file types it reads and the font table.
#include <ruzur_ar/vw_filter.h>

extern "C" {

// Constant tables that the filter and its host look things up in; nothing here runs. VwStreamOpen
// takes a type's row by index and does not compare the id in it, so the rows must keep this order:
// VW_TYPE_WS6 gives index 2, "WordStar 6", and an unknown id gets the last row. Only the name is
// copied from the row. The font rows all hold the same two numbers, so only its place ties a name
// to a font number, and a row inserted or removed would rename every font after it. The include
// must stay, since a const object without an earlier extern declaration is local to its file.
const OverlayIdEntry VwWsOverlayId[VW_TYPE_COUNT] = {
    {VW_TYPE_WS4, 120, "WordStar 4 and Below"},
    {VW_TYPE_WS5, 120, "WordStar 5"},
    {VW_TYPE_WS6, 120, "WordStar 6"},
    {VW_TYPE_WS7, 120, "WordStar 7"},
};

// Names exactly as the font numbers of the documents have always meant them.
const WsFontTable WsInit = {{
    {1, 0, "LinePrinter"},      {1, 0, "Pica"},
    {1, 0, "Elite"},            {1, 0, "Courier"},
    {1, 0, "Helv"},             {1, 0, "Tms Rmn"},
    {1, 0, "Gothic"},           {1, 0, "Script"},
    {1, 0, "Prestige"},         {1, 0, "Caslon"},
    {1, 0, "Orator"},           {1, 0, "Presentations"},
    {1, 0, "Serifa"},           {1, 0, "Century"},
    {1, 0, "ZapfHumanist"},     {1, 0, "Garamond"},
    {1, 0, "Cooper"},           {1, 0, "Coronet"},
    {1, 0, "Broadway"},         {1, 0, "Bodoni"},
    {1, 0, "Univ. Roman"},      {1, 0, "Manhatten"},
    {1, 0, "Old English"},      {1, 0, "Trade ExtraCond"},
    {1, 0, "American Classic"}, {1, 0, "Univers"},
    {1, 0, "Optima"},           {1, 0, "Aachentyle 30"},
    {1, 0, "AmTypewriter"},     {1, 0, "Avant Garde"},
    {1, 0, "Benguiat"},         {1, 0, "Carta"},
    {1, 0, "Centennial"},       {1, 0, "Chaltenham"},
    {1, 0, "FrizQuadrata"},     {1, 0, "Futura"},
    {1, 0, "Galliard"},         {1, 0, "Glypha"},
    {1, 0, "Goudy"},            {1, 0, "LubalinGraph"},
    {1, 0, "Lucida"},           {1, 0, "Machine"},
    {1, 0, "Mellior"},          {1, 0, "NewBaskervlle"},
    {1, 0, "Palatino"},         {1, 0, "Sonata"},
    {1, 0, "Souvenir"},         {1, 0, "TrmpMedievel"},
    {1, 0, "Stone"},            {1, 0, "Corona"},
    {1, 0, "Excelsior"},        {1, 0, "Memphis"},
    {1, 0, "NPS Utility"},      {1, 0, "NPS Draft"},
    {1, 0, "NPS Corr"},         {1, 0, "NPS SansSer Qual"},
    {1, 0, "NPS Serif Qual"},   {1, 0, "PS Utility"},
    {1, 0, "PS Draft"},         {1, 0, "PS Corr"},
    {1, 0, "PS SansSer Qual"},  {1, 0, "PS Serif Qual"},
    {1, 0, "NPS ECS Qual"},     {1, 0, "PS Plastic"},
    {1, 0, "PS Metal"},         {1, 0, "Anelia"},
    {1, 0, "Boldface"},         {1, 0, "Swiss"},
    {1, 0, "Dutch"},            {1, 0, "Bookman"},
    {1, 0, "Garland"},          {1, 0, "Korinna"},
    {1, 0, "Modern"},           {1, 0, "Momento"},
    {1, 0, "MX"},               {1, 0, "PC"},
    {1, 0, "Taylor"},           {1, 0, "Text"},
    {1, 0, "APL"},              {1, 0, "Artisan"},
    {1, 0, "Triumvirate"},      {1, 0, "Chart"},
    {1, 0, "Classic"},          {1, 0, "Data"},
    {1, 0, "Document"},         {1, 0, "Emperor"},
    {1, 0, "Essay"},            {1, 0, "Forms"},
    {1, 0, "Facet"},            {1, 0, "Micro"},
    {1, 0, "Apollo"},           {1, 0, "Math"},
    {1, 0, "Scientific"},       {1, 0, "Square 3"},
    {1, 0, "Symbol"},           {1, 0, "Tempora"},
    {1, 0, "Title"},            {1, 0, "Titan"},
    {1, 0, "Theme"},            {1, 0, "Vintage"},
}, {}};

} // extern "C"

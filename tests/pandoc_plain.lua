-- Plain text without pandoc's superscript and subscript spellings (x², x^(abc), x_(ab)):
-- the renderer tests compare text, and the attributes are checked apart.
function Superscript(el) return el.content end
function Subscript(el) return el.content end

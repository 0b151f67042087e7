-- Plain text without pandoc's superscript and subscript spellings (x², x^(abc), x_(ab)), and
-- tables as paragraphs: the renderer tests compare text, and attributes and tables are checked apart.
function Superscript(el) return el.content end
function Subscript(el) return el.content end

-- A table as one paragraph per row, its cells' text with a blank between them.
function Table(el)
  local t = pandoc.utils.to_simple_table(el)
  local out = {}
  local function row(cells)
    local inlines = {}
    for i, cell in ipairs(cells) do
      if i > 1 then table.insert(inlines, pandoc.Space()) end
      for _, inline in ipairs(pandoc.utils.blocks_to_inlines(cell)) do
        table.insert(inlines, inline)
      end
    end
    table.insert(out, pandoc.Para(inlines))
  end
  row(t.headers)
  for _, r in ipairs(t.rows) do row(r) end
  return out
end

// The listing's name filter: rows whose name does not hold the text typed are hidden.
(function () {
  "use strict";
  var box = document.getElementById("filter");
  var table = document.getElementById("entries");
  var shown = document.getElementById("shown");
  if (!box || !table) return;
  var rows = Array.prototype.slice.call(table.tBodies[0].rows).filter(function (row) {
    return !row.classList.contains("up");
  });
  function apply() {
    var wanted = box.value.trim().toLowerCase();
    var count = 0;
    rows.forEach(function (row) {
      var name = row.cells[0].textContent.toLowerCase();
      var match = wanted === "" || name.indexOf(wanted) !== -1;
      row.hidden = !match;
      if (match) count++;
    });
    shown.textContent = count + (count === 1 ? " entry" : " entries") +
      (wanted === "" ? "" : " of " + rows.length);
  }
  box.addEventListener("input", apply);
  if (box.value) apply();
})();

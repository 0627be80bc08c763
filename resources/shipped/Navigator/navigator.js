// Hover images of the function links and the full-height main table.
function changeImageState(img, state) {
  var src = img.getAttribute("src");
  if (state == 1) {
    if (src.indexOf("_on.png") < 0) img.setAttribute("src", src.replace(".png", "_on.png"));
  } else {
    img.setAttribute("src", src.replace("_on.png", ".png"));
  }
}

function setFullHeight(id) {
  var t = document.getElementById(id);
  if (t) t.style.height = (document.documentElement.clientHeight || document.body.clientHeight) + "px";
}

## The picture of a fit: the pruned tree on top, each split node showing its
## covariate and each branch the values it takes, and under every terminal
## node its Kaplan-Meier curve, all on one time axis.

## What a branch of node i's parent takes: "<= 60", "> 60, NA", or the levels
## (cut to `width` characters); the number is the shortest that sends every
## training value the way the split does.
.branch_text <- function(tree, i, width = 24L) {
  node <- tree[tree$node == i, ]
  parent <- tree[tree$node == node$parent, ]
  side <- if (parent$left == i) "left" else "right"
  if (parent$kind == "ordinal") {
    text <- paste(if (side == "left") "<=" else ">", parent$cut_short)
    if (isTRUE(parent$missing_seen) && parent$missing == side) text <- paste0(text, ", NA")
  } else {
    text <- paste((if (side == "left") parent$left_levels else parent$right_levels)[[1]], collapse = ",")
    if (nchar(text) > width) text <- paste0(substr(text, 1L, width - 2L), "..")
  }
  text
}

.boxed_text <- function(label, x, y, size, fill = "white", fontface = "plain") {
  gp <- gpar(fontsize = 9 * size, fontface = fontface)
  text <- textGrob(label, x = x, y = y, gp = gp)
  grid.rect(x = x, y = y, width = grobWidth(text) + unit(4, "pt"), height = grobHeight(text) + unit(4, "pt"),
            gp = gpar(fill = fill, col = "grey50"))
  grid.draw(text)
}

plot.oxlan <- function(x, main = NULL, max_time = NULL, ...) {
  tree <- x$pruned
  order <- .preorder(tree)
  leaves <- order[tree$leaf[match(order, tree$node)]]
  n_leaves <- length(leaves)
  row <- function(i) tree[tree$node == i, ]

  ## Leaves evenly spaced in left-to-right order; a split node midway between its daughters.
  xpos <- stats::setNames(numeric(nrow(tree)), tree$node)
  xpos[as.character(leaves)] <- (seq_len(n_leaves) - 0.5) / n_leaves
  for (i in rev(order)) {
    node <- row(i)
    if (!node$leaf) xpos[as.character(i)] <- mean(xpos[as.character(c(node$left, node$right))])
  }
  levels <- max(tree$depth, 1)
  tree_top <- 0.92
  tree_bottom <- 0.40
  ypos <- function(d) tree_top - (tree_top - tree_bottom) * d / levels
  size <- min(1, 16 / max(n_leaves, 10))
  width <- max(6L, as.integer(round(160 / max(n_leaves, 1))))
  weighted <- isTRUE(x$weighted)
  entry <- isTRUE(x$delayed_entry)
  ## Weighted counts beside the rows': "w=" the weights summed, of the deaths too.
  weight_text <- function(value) format(value, digits = 4)
  if (is.null(main)) main <- paste0("oxlan tree, method ", x$method, " (", x$method_name, "): ",
                                    x$n[["used"]], if (entry) " rows" else " cases",
                                    if (weighted) paste0(" (weight ", weight_text(x$grown$weight[1L]), ")"), ", ",
                                    sum(tree$leaf), " terminal nodes")
  if (is.null(max_time)) max_time <- max(vapply(x$km, function(k) k$max_time, numeric(1)))

  grid.newpage()
  grid.text(main, x = 0.5, y = unit(1, "npc") - unit(1, "lines"), gp = gpar(fontsize = 12, fontface = "bold"))
  pushViewport(viewport(x = 0.035, width = 0.955, just = "left"))

  ## Branches as elbows from the parent down to each daughter, with the
  ## values they take just below the bend; terminal nodes lead down to their curve.
  for (i in order) {
    node <- row(i)
    if (node$leaf) {
      grid.lines(rep(xpos[[as.character(i)]], 2), c(ypos(node$depth) - 0.05, 0.335),
                 gp = gpar(col = "grey75", lty = 3))
      next
    }
    for (daughter in c(node$left, node$right)) {
      x0 <- xpos[[as.character(i)]]
      x1 <- xpos[[as.character(daughter)]]
      y0 <- ypos(node$depth)
      y1 <- ypos(node$depth + 1)
      grid.lines(c(x0, x1, x1), c(y0, y0, y1), gp = gpar(col = "grey40"))
      label <- textGrob(.branch_text(tree, daughter, width), x = x1, y = unit(y0, "npc") - unit(1.9, "lines"),
                        gp = gpar(fontsize = 8.5 * size, col = "navy"))
      grid.rect(x = x1, y = unit(y0, "npc") - unit(1.9, "lines"), width = grobWidth(label) + unit(2, "pt"),
                height = grobHeight(label) + unit(2, "pt"), gp = gpar(fill = "white", col = NA))
      grid.draw(label)
    }
  }
  ## Split nodes: the covariate, the node number and its cases; terminal nodes: number, cases, deaths.
  for (i in order) {
    node <- row(i)
    if (node$leaf) {
      label <- if (weighted) paste0("node ", i, "\nn=", node$n, " w=", weight_text(node$weight), "\nd=", node$deaths,
                                    " w=", weight_text(node$weighted_deaths))
               else paste0("node ", i, "\nn=", node$n, "\nd=", node$deaths)
      .boxed_text(label, xpos[[as.character(i)]], ypos(node$depth) - 0.02, size, fill = "grey95", fontface = "bold")
    } else {
      .boxed_text(paste0(node$var, "\n", i, ": n=", node$n), xpos[[as.character(i)]], ypos(node$depth), size)
    }
  }

  ## The curves, one panel per terminal node in the band at the bottom.
  pushViewport(viewport(y = 0.07, height = 0.25, just = "bottom"))
  ticks <- pretty(c(0, max_time), n = 3)
  ticks <- ticks[ticks <= max_time]
  for (k in seq_len(n_leaves)) {
    i <- leaves[k]
    curve <- x$km[[as.character(i)]]
    pushViewport(viewport(x = (k - 1) / n_leaves, width = 1 / n_leaves, just = "left"))
    pushViewport(viewport(width = 0.88, height = 0.86, xscale = c(0, max_time), yscale = c(0, 1.02)))
    grid.rect(gp = gpar(col = "grey70"))
    grid.lines(unit(c(0, max_time), "native"), unit(c(0.5, 0.5), "native"), gp = gpar(col = "grey80", lty = 3))
    times <- c(0, curve$time, curve$max_time)
    surv <- c(1, curve$survival)
    surv <- c(surv, surv[length(surv)])
    steps_x <- c(0, rbind(times[-1], times[-1]))
    steps_y <- c(1, rbind(surv[-length(surv)], surv[-1]))
    ## A curve that runs past max_time ends at the panel's edge.
    if (any(steps_x > max_time)) {
      inside <- steps_x <= max_time
      steps_y <- c(steps_y[inside], steps_y[inside][sum(inside)])
      steps_x <- c(steps_x[inside], max_time)
    }
    grid.lines(unit(steps_x, "native"), unit(steps_y, "native"), gp = gpar(col = "firebrick", lwd = 1.4))
    if (k == 1L) {
      grid.yaxis(at = c(0, 0.5, 1), gp = gpar(fontsize = 7))
      grid.xaxis(at = ticks, gp = gpar(fontsize = 7))
    }
    grid.text(i, y = unit(1, "npc") + unit(0.5, "lines"), gp = gpar(fontsize = 8 * size, fontface = "bold"))
    grid.text(if (is.na(curve$median)) "-" else format(curve$median, digits = 4),
              x = unit(1, "npc") - unit(2, "pt"), y = unit(1, "npc") - unit(2, "pt"), just = c("right", "top"),
              gp = gpar(fontsize = 7.5 * size, col = "grey30"))
    popViewport(2)
  }
  popViewport()
  grid.text(paste0("Kaplan-Meier survival of each terminal node",
                   if (weighted || entry) paste0(" (", if (entry) "risk sets of (start, stop]", if (weighted && entry) ", ",
                                                 if (weighted) "weighted", ")"),
                   ", time 0 to ", format(max_time), "; top right: the curve's median (- not reached); dotted: S = 0.5",
                   if (weighted) "; n, d: rows and deaths, w: their weights"),
            y = unit(0.8, "lines"), gp = gpar(fontsize = 8))
  popViewport()
  invisible(x)
}
